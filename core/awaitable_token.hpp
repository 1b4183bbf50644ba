#pragma once
// The completion token of every awaited I/O step: the step's error comes back as the first value
// of a tuple instead of an exception, so a failed read or a cancelled timer is an ordinary outcome
// to test, and a race against a deadline ends as soon as either side has one.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrolin {

inline constexpr auto tuple_awaitable = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace tavrolin
