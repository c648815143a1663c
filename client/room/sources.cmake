# The room as the chat page shows it: now playing, skip button, online
# users, the server's queue, the group name (room_views.h); what cannot be
# sent while the room is out of reach (offline_views.h).
lirune_client_feature(room SOURCES
  room_views.cpp
  offline_views.cpp)
