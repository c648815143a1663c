# Avatar change (avatar_controller.h).
lirune_client_feature(avatar SOURCES
  avatar_window.cpp
  avatar_controller.cpp)
