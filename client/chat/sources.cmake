# Chat composition: text, emoticons, pictures, picture emoticons and the voice
# request (chat_controller.h); the relayed messages in the chat view
# (chat_reactions.h); the bubbles' menu and the picture viewer (bubble_actions.h).
lirune_client_feature(chat SOURCES
  bubble_actions.cpp
  chat_controller.cpp
  chat_reactions.cpp
  picture_rules.cpp
  picture_viewer.cpp
  voice_cooldown.cpp)
