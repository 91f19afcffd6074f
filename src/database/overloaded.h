#pragma once

namespace quorvel {

// One visitor of a std::variant made of several lambdas, one for each alternative.
template <class... Ts> struct overloaded : Ts...
{
    using Ts::operator()...;
};

} // namespace quorvel
