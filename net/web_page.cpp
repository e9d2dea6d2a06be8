/*
 * Serves the browser page's HTML, stylesheet and script, each read from a compiled-in asset
 * accessor and sent with its content type. Only the HTML reply also carries the
 * Content-Security-Policy header.
 */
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
  // Built once, on the first call, from the script asset; every later script reply copies from
  // this same string.
  static const std::string script(assets::pageScript());
  return script;
}

void handleIndex(const WebRequest&, WebResponse& res) {
  const std::string_view html = webPageDocument();
  res.setHeader("Content-Security-Policy", kPageContentSecurityPolicy);
  res.setContent(std::string(html), "text/html; charset=utf-8");
}

void handleStylesheet(const WebRequest&, WebResponse& res) {
  const std::string_view css = webStylesheet();
  res.setContent(std::string(css), "text/css; charset=utf-8");
}

void handleScript(const WebRequest&, WebResponse& res) {
  const std::string& script = webAppScript();
  res.setContent(script, "text/javascript; charset=utf-8");
}

}  // namespace selvane::net
