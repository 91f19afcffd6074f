#pragma once

namespace quorvel {

// One visitor of a std::variant made of several lambdas, one for each alternative.
template <class... Ts> struct overloaded : Ts...
{
    using Ts::operator()...;
};

// C++20 deduces this by itself in gcc; clang 14 still needs the guide.
template <class... Ts> overloaded(Ts...) -> overloaded<Ts...>;

} // namespace quorvel
