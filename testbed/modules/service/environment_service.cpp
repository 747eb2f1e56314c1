/*
 * Expands variables written between percent signs in one pass from left to right, with the values
 * looked up in the shared state. Each call is recorded first, then checked for a failure injected
 * for that exact whole text, and the caller's string is assigned only on success.
 */
#include "testbed/modules/service/environment_service.h"

#include <string>

#include "ruk/object.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

// The environment: "%Name%" replaced by the variable's value; an unknown
// variable stays as written.
class Environment : public environment::IEnvironment {
 public:
  using Interfaces = ruk::InterfaceList<environment::IEnvironment>;

  ruk::result_t ExpandEnvironmentVars(const wchar_t* text, ruk::string16_t& result) override {
    std::wstring input = text ? text : L"";
    TheState().Record("Environment::ExpandEnvironmentVars " + Narrow(input));
    ruk::result_t failure = TheState().Injected(TheState().expandFailures_, input);
    if (failure < 0) return failure;
    std::wstring output;
    for (size_t i = 0; i < input.size();) {
      size_t end = input[i] == L'%' ? input.find(L'%', i + 1) : std::wstring::npos;
      std::wstring value;
      // An unknown name costs one character, not the whole span, so its closing percent sign can
      // still open the next variable: with only Data known, "50% of %Data%" fails on " of ",
      // copies the first "%" and later replaces "%Data%". Inserted values are not scanned again.
      if (end != std::wstring::npos && TheState().Lookup(input.substr(i + 1, end - i - 1), value)) {
        output += value;
        i = end + 1;
      } else {
        output += input[i++];
      }
    }
    result.assign(output.c_str(), static_cast<ruk::string16_t::size_type>(output.size()));
    return ruk::sOk;
  }
};

}  // namespace

environment::IEnvironment* NewEnvironmentService() { return New<Environment, environment::IEnvironment>(); }

}  // namespace qvr::testbed
