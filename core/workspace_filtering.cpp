#include "core/workspace_filtering.hpp"
