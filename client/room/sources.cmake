# The room as the chat page shows it: now playing, skip button, online
# users, the server's queue, the group name (room_views.h).
target_sources(lirune_client_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/room_views.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
