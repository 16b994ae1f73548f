// What the tool says about itself: its name, version and build, the notice
// and description of its build information, and the version of the second
// report format. The report frame and the front end's version display both
// read them here, so the two can never disagree.
#pragma once

namespace morix::appinfo {

inline constexpr const char* kName = "Vardonpanel FCAPI";
inline constexpr int kMajor = 2;
inline constexpr int kMinor = 5;
inline constexpr int kPatch = 1;
inline constexpr int kBuild = 7;
// Written after the build number; empty in a release.
inline constexpr const char* kBuildSuffix = "";
inline constexpr const char* kXmlVersion = "2.0";

inline constexpr const char* kCopyright = "Copyright (c) Brenik. All rights reserved.";
inline constexpr const char* kDescription = "Brenik FC adapter management tool";
inline constexpr const char* kBuildType = "Release";
// When the library was built, in the compiler's own forms, e.g. "Nov 14
// 2023" and "22:13:20": taken once for the whole library, so that every
// display shows the same moment.
extern const char* const kBuildDate;
extern const char* const kBuildTime;

}  // namespace morix::appinfo
