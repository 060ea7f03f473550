#pragma once
// The kit: a small DirectUI-style toolkit over Qt 6 Widgets. See kit/README.md.
#include "kit/element.h"
#include "kit/events.h"
#include "kit/hostwnd.h"
#include "kit/listview.h"
#include "kit/menu.h"
#include "kit/resources.h"
#include "kit/uithread.h"
#include "kit/winservices.h"
