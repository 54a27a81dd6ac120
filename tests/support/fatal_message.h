// Catching the fatal error of a call in a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "utils/fatal.h"

namespace vandrel::testing_support {

// The message of the fatal error that `fn` raises ("" and a test failure when none).
template <typename Fn>
std::string fatal_message(Fn&& fn) {
  try {
    fn();
  } catch (const FatalError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no fatal error";
  return "";
}

}  // namespace vandrel::testing_support
