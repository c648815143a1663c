# The desktop lyrics line and its font settings (lyrics_controller.h).
lirune_client_feature(lyrics SOURCES
  lyrics_window.cpp
  lyrics_surface.cpp
  lyric_font_settings.cpp
  lyrics_controller.cpp)
