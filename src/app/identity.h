// Who the application is: the names and version shown to the user and to the desktop.
#pragma once

#include <string_view>

namespace lw::identity {

inline constexpr std::string_view kProductName = "Ledgerwick";
inline constexpr std::string_view kPackageName = "ledgerwick";
inline constexpr std::string_view kVersion = "2.6.0";
inline constexpr unsigned kVersionMajor = 2, kVersionMinor = 6, kVersionPatch = 0;
inline constexpr std::string_view kDescription = "Portable invoicing app";
// Reverse-domain identifier for GApplication, the desktop file and the icon theme.
inline constexpr std::string_view kApplicationId = "app.ledgerwick.Ledgerwick";
// Name of the icon in the hicolor theme and of the desktop file's Icon= key.
inline constexpr std::string_view kIconName = "ledgerwick";

}  // namespace lw::identity
