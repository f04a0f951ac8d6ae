#include "vpost_fixture.h"
