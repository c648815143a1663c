# The request history and its file dgjl.ini.
lirune_client_feature(history SOURCES
  list_ini.cpp
  history_controller.cpp)
