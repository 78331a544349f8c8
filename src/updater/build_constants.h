// Build constants of the self-update layer and the path of the running
// executable as captured at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace updater {

inline constexpr std::string_view kRunningVersion = "2.3.0";
inline constexpr std::string_view kBuildDate = "2026-11-11";
inline constexpr std::string_view kExecutableName = "qorv-desk-tax-planner";
inline constexpr std::string_view kBundleDirName = "Zorvik财税筹划V2.app";
inline constexpr std::string_view kBundleIdentifier = "cn.qorv.desk-tax-planner-ui-v2";
inline constexpr std::string_view kUserAgent = "qorv-desk-tax-planner-updater/2.3.0";
inline constexpr std::string_view kGithubApiBase = "https://api.github.com";
inline constexpr std::string_view kOsWord = "linux";

// The build identifier: twelve lower-case hex digits and "-dirty".
std::string_view build_id();
// The target triple the release assets are chosen for ("x86_64-unknown-linux-gnu").
std::string_view target_triple();
// The architecture word of the target: the triple up to its first "-".
std::string_view target_arch();

// Reads /proc/self/exe once and keeps the answer for the life of the process;
// call it from main before any thread starts (later calls change nothing).
void capture_running_executable_path();
// The path captured at start-up; when capture was never called it reads
// /proc/self/exe now. Failure: the system's error text. Any thread.
common::Result<std::filesystem::path> running_executable_path();

}  // namespace updater
