# The request history and its file dgjl.ini.
target_sources(lirune_client_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/list_ini.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_controller.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
