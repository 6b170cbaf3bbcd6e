#include "app/op_args.h"

namespace lumivane::app {

Result<std::string> StringArg(const nlohmann::json& args, size_t i, const char* name) {
  if (!args.is_array() || i >= args.size() || !args[i].is_string())
    return Error{std::string("argument ") + name + " must be a string"};
  return args[i].get<std::string>();
}

Result<int> IntArg(const nlohmann::json& args, size_t i, const char* name) {
  if (!args.is_array() || i >= args.size() || !args[i].is_number())
    return Error{std::string("argument ") + name + " must be a number"};
  const double v = args[i].get<double>();
  // The range first: converting a double beyond long long is undefined.
  if (v < -1e9 || v > 1e9 || v != static_cast<double>(static_cast<long long>(v)))
    return Error{std::string("argument ") + name + " must be a whole number"};
  return static_cast<int>(v);
}

}  // namespace lumivane::app
