# Song downloads into the desktop folder "下载的歌曲".
lirune_client_feature(download SOURCES
  safe_file_name.cpp
  song_file.cpp
  song_downloader.cpp)
