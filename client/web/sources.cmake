# Background web work (see web_tasks.h).
target_sources(lirune_client_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web_tasks.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
