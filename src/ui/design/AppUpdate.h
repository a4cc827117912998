#pragma once

#include "app/update/AppUpdate.h"
