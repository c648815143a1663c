# The desktop lyrics line and its font settings (lyrics_controller.h).
target_sources(lirune_client_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lyrics_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyrics_surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyric_font_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyrics_controller.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
