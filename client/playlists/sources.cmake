# Hot playlists: the music square and the playlist detail page.
target_sources(lirune_client_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/playlists_controller.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
