# Song search, the request flow and the request controls.
lirune_client_feature(search SOURCES
  request_timing.cpp
  song_requester.cpp
  request_controls.cpp
  search_controller.cpp)
