# Hot playlists: the music square and the playlist detail page.
lirune_client_feature(playlists SOURCES
  playlists_controller.cpp)
