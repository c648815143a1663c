# Avatar change (avatar_controller.h).
target_sources(lirune_client_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/avatar_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/avatar_controller.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
