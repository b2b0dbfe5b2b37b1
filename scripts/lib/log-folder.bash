# log-folder.bash - sourced by the scripts that make a profile of their own: the chat-log folder
# under a profile, spelt as the game creates it, in chat_log_folder (a path relative to the
# profile folder). The tests' C++ code has the same path in tests/support/log_folder.h.
chat_log_folder="AppData/Roaming/Portalarium/Shroud of the Avatar/ChatLogs"
