# Chat composition: text, emoticons, pictures, picture emoticons and the voice
# request (chat_controller.h); the relayed messages in the chat view
# (chat_reactions.h).
lirune_client_feature(chat SOURCES
  chat_controller.cpp
  chat_reactions.cpp
  picture_rules.cpp
  voice_cooldown.cpp)
