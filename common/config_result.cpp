/*
 * Defines the table of running function ids, zeroed at program start.
 */
#include "common/config_result.h"

uint32_t shr_err_fun_id[SHR_ERR_FUN_ID_BYTES / 4] = {};
