#pragma once
// The product's name and version as shown in the window title, by --version and in reports.
namespace selvane::app {

const char* productName();
const char* productVersion();

}  // namespace selvane::app
