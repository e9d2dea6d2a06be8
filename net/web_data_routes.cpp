// Data routes not served yet: each checks the session, then answers 404.
#include "net/web_server_impl.h"

namespace selvane::net {
namespace {

void notServed(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, "sign in first", 401);
    return;
  }
  replyJsonError(res, "not available", 404);
}

}  // namespace

void handleStatus(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  notServed(impl, req, res);
}
void handleAudio(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  notServed(impl, req, res);
}
void handleImage(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  notServed(impl, req, res);
}
void handleTile(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  notServed(impl, req, res);
}
void handleControl(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  notServed(impl, req, res);
}
void handleSpectrum(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  notServed(impl, req, res);
}

}  // namespace selvane::net
