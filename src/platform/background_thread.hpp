#pragma once
// Readings a document makes ahead of need (copies for the search, the rows' results, the sent
// dates) run on threads of their own; what the user waits for meanwhile comes first.
namespace ruvarivedo::platform {

// Lowers the calling thread to the lowest priority of the system's scheduler (threads it starts
// from here on inherit it): on shared processors it then takes only the time nothing else
// wants. Best effort: without it the thread runs as before.
void yield_to_foreground();

// Lowers the calling thread below the user's calls but above the threads that yield_to_foreground:
// for a reading that the user's next call is the likeliest to wait for.
void yield_to_foreground_first();

}  // namespace ruvarivedo::platform
