// log_folder.h - the chat-log folder under a profile, spelt as the game creates it (reload asks
// for it in other cases), for the tests, benchmarks and fuzz targets that make a profile of their
// own: the profile's folder, "/", then this.
#pragma once

inline constexpr char logFolderPath[] = "AppData/Roaming/Portalarium/Shroud of the Avatar/ChatLogs";
