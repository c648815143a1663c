# Song downloads into the desktop folder "下载的歌曲".
target_sources(lirune_client_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/safe_file_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_downloader.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
