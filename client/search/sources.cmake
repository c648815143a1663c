# Song search and the request flow.
target_sources(lirune_client_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/song_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_requester.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_controller.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
