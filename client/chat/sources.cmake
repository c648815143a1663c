# Chat composition: text, emoticons, pictures, picture emoticons and the voice
# request (chat_controller.h).
target_sources(lirune_client_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chat_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_reactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_cooldown.cpp)
target_include_directories(lirune_client_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
