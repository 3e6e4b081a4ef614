# SPDX-License-Identifier: MIT
include $(sort $(wildcard $(BR2_EXTERNAL_VISTREL_PATH)/package/*/*.mk))
