#pragma once
// The metrics endpoint of `serve`: GET /metrics answers the Prometheus text that `render` makes,
// and, when `mesh_targets` is given, GET /mesh/targets the fleet's scrape targets as Prometheus'
// HTTP service discovery reads them. Nothing else is served. Bound to a loopback address it also refuses requests whose Host is not
// that address, so a web page on this machine cannot reach it through a rebound DNS name; bound to
// any other address it answers whatever Host a scraper sends.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "app/lib/runtime.hpp"
#include "core/result.hpp"

namespace tavrolin::app::shell {

// Whether a request naming `host` may be answered by an endpoint bound to `bound`.
bool metrics_host_allowed(std::string_view host, const boost::asio::ip::tcp::endpoint& bound);

// Binds `where` and serves on the runtime until it stops; answers the bound endpoint (its port is
// the one chosen when `where` asks for port 0). `render` and `mesh_targets` are called once per
// request, from any thread.
Result<boost::asio::ip::tcp::endpoint> start_metrics_endpoint(Runtime& runtime,
                                                              const boost::asio::ip::tcp::endpoint& where,
                                                              std::function<std::string()> render,
                                                              std::function<std::string()> mesh_targets = {});

}  // namespace tavrolin::app::shell
