#include "net/web_page.h"

#include "net/web_server_impl.h"

namespace selvane::net {
namespace assets {
std::string_view pageHtml();
std::string_view pageCss();
std::string_view pageScript();
}  // namespace assets

std::string_view webPageDocument() { return assets::pageHtml(); }
std::string_view webStylesheet() { return assets::pageCss(); }

const std::string& webAppScript() {
  static const std::string script(assets::pageScript());
  return script;
}

void handleIndex(const httplib::Request&, httplib::Response& res) {
  const std::string_view html = webPageDocument();
  res.set_header("Content-Security-Policy", kPageContentSecurityPolicy);
  res.set_content(html.data(), html.size(), "text/html; charset=utf-8");
}

void handleStylesheet(const httplib::Request&, httplib::Response& res) {
  const std::string_view css = webStylesheet();
  res.set_content(css.data(), css.size(), "text/css; charset=utf-8");
}

void handleScript(const httplib::Request&, httplib::Response& res) {
  const std::string& script = webAppScript();
  res.set_content(script.data(), script.size(), "text/javascript; charset=utf-8");
}

}  // namespace selvane::net
