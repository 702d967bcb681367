/* Gives up at once: it only releases the text it took over. */
#include <stdio.h>

#include "kelp/plugin_abi.h"

kelp_error* entry_point(const kelp_challenge* challenge, void* callback_data, const kelp_callback_ops* callback_ops,
                        const kelp_text* hyperparameters) {
  (void)challenge;
  (void)callback_data;
  (void)callback_ops;
  /* The text is the plugin's to release; its counters stay as they are (the host's block). */
  if (hyperparameters->capacity != KELP_TEXT_ABSENT && hyperparameters->capacity != 0)
    __host_dealloc(hyperparameters->data, hyperparameters->capacity, 1);
  return NULL;
}

void help(void) { fputs("c_abi: gives up at once\n", stdout); }
