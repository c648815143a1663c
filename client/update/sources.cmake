# The update check at start-up and the update window (update_controller.h).
target_sources(lirune_client_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/update_controller.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lirune_client_lib PUBLIC lirune_desktop)
