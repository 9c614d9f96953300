#include "config_io/config.hpp"
