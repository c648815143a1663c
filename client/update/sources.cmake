# The update check at start-up and the update window (update_controller.h).
lirune_client_feature(update SOURCES
  update_controller.cpp
  LIBS lirune_desktop)
