#pragma once
// The browser page's three files, compiled into the program.
#include <string>
#include <string_view>

namespace selvane::net {

inline constexpr char kPageContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

std::string_view webPageDocument();
std::string_view webStylesheet();
const std::string& webAppScript();

}  // namespace selvane::net
