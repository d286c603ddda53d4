// What the machine knows of its network: whether a default route exists.
#pragma once

// True when the routing table holds a default route (/proc/net/route).
bool EsistePercorsoPredefinito();
