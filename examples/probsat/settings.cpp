/*
 * Reads the host's settings and turns them, once the formula is known, into the table of break
 * weights. A cb or eps of 0 travels through as "not set", because the default cb depends on the
 * longest clause and the settings are read before the formula is built.
 */
#include "settings.h"

namespace probsat {

const char* const kHelp =
    "probsat: probSAT local search (Balint and Schoening, SAT 2012). Reports the all-false assignment,\n"
    "then the first assignment that satisfies every clause; gives up at max_flips or after 5 s.\n"
    "Hyperparameters, a JSON object, every name optional:\n"
    "  cb                number > 0   break exponent; default by the longest clause k: 2.06 for k <= 3\n"
    "                                 (f(b) = (eps + b)^-cb), else f(b) = cb^-b with cb 3.0 (k = 4),\n"
    "                                 3.7 (5), 5.1 (6), 5.4 (7 or more)\n"
    "  eps               number > 0   default 0.9; only for k <= 3\n"
    "  max_flips         integer      default 100000000\n"
    "  restart_interval  integer      flips between fresh random assignments; default 0, never\n";

// The clause length alone picks the function; settings replace only its numbers. Length 5 gives
// the exponential with 3.7, or with 2.5 if cb is set to 2.5.
BreakModel break_model(const Settings& settings, uint32_t max_length) {
  BreakModel model{BreakFunction::polynomial, 2.06, 0.9};
  if (max_length > 3) {
    model.function = BreakFunction::exponential;
    model.cb = max_length == 4 ? 3.0 : max_length == 5 ? 3.7 : max_length == 6 ? 5.1 : 5.4;
  }
  if (settings.cb > 0) model.cb = settings.cb;
  if (settings.eps > 0) model.eps = settings.eps;
  return model;
}

BreakWeights break_weights(const Settings& settings, const Formula& formula) {
  const BreakModel model = break_model(settings, formula.max_length);
  // A break count never exceeds the occurrences of the variable's true literal, so max_occurrences
  // bounds the table; the entry after it is the padding's 0.
  return BreakWeights::build(model.function, model.cb, model.eps, formula.max_occurrences, formula.max_length);
}

kelp::ErrorHandle read_settings(const kelp::Hyperparameters* hyperparameters, Settings& settings) {
  kelp::HyperparameterReader read(hyperparameters, "probsat");
  Settings chosen = settings;
  chosen.cb = read.real("cb", settings.cb, 0.0);
  chosen.eps = read.real("eps", settings.eps, 0.0);
  chosen.max_flips = read.whole("max_flips", settings.max_flips);
  chosen.restart_interval = read.whole("restart_interval", settings.restart_interval);
  // On an error the partly filled copy is dropped and the caller's settings stay unchanged.
  if (kelp::ErrorHandle error = read.finish()) return error;
  settings = chosen;
  return nullptr;
}

}  // namespace probsat
