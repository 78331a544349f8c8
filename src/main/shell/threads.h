// Every thread the program starts or lets a library start, in one list:
// who owns it, what it may touch, how it stops and what it may still reach
// once its owner has gone (the window closed, the state ended, exit()
// running). The headers named here hold each thread's own rules; a new
// thread gets its entry here first. This header declares nothing.
//
// Rules for all of them. The UI thread alone touches the application
// state, the database connection of the state, the toolkit context and the
// window. Other threads get copies (shared_ptr to immutable data) and give
// results back through a channel (main/shell/channel.h). Nothing static
// with a destructor is shared with a thread that may outlive main().
//
// UI thread (main)
//   owner: the process. Touches everything the rules above give it. Runs
//   the window's shutdown (main/gui/window_threads.h) and, before the
//   toolkit context goes, stops the two window threads below.
//
// Termination-signal thread (TerminationSignals, main/gui/window_threads.h)
//   owner: WindowThreads. Touches its own flags and the loop waker.
//   Stops: WindowThreads::stop() sends it a signal of its own and joins it
//   (step 2 of the window's stop order). After: nothing; it is joined.
//
// Font build thread (FontManager's worker, main/gui/fonts.h)
//   owner: FontManager, stopped through WindowThreads. Touches its own new
//   atlas, the mapped font files and the toolkit's allocator, never the
//   context: its allocations go round the context's count through the
//   toolkit allocator wrap, which holds only while this thread calls no
//   allocating function of the toolkit's core object file (imgui.o; see
//   main/gui/toolkit_allocation.h). Wakes the loop when done. Stops:
//   FontManager::stop() refuses new builds and joins a running one, before
//   the context goes. After: nothing; it is joined.
//
// Job threads (JobSpawner bodies, main/shell/jobs.h)
//   owner: none; detached_thread_spawner() detaches each one, and the
//   window's spawner wakes the loop after each body. Runs the eight job
//   kinds, the sign-in's database load, the password check and the saved
//   plans' index. Touches its own copies, its cancel flag (relaxed), its
//   channel's sender, the network (libcurl), the credential store
//   (libsecret), child processes and the panic log. Stops: at its end; a
//   cancel (superseded, cancel-all, lock, time-out) only makes a job that
//   watches its flag stop early and its late result be dropped. Never
//   joined. After: only what it holds through shared_ptr, the channel
//   state it shares, the panic log file and the loop waker, which is never
//   destroyed and posts nothing once closed.
//
// Picker threads (spawn_picker, main/shell/jobs.h)
//   owner: as job threads (they are bodies of the same spawner). Block in
//   a zenity child (ai/file_picker.h, updater/offline.h) and send one
//   answer. Touch the one-shot channel and the dialog registry. Stops: the
//   dialog's answer; when the state ends it ends every open dialog
//   (ShellServices::end_picker_dialogs), so the body returns at once.
//   After: the channel state and the registry, both held by shared_ptr.
//
// Task helpers (common::run_tasks, common/threads.h)
//   owner: the call (the Pareto search, the saved plans' index). Touch only
//   their own slots of the call's output. Stop: a task that throws or the
//   caller's cancel flag; the call joins them all before it returns.
//   After: nothing.
//
// Block supply helpers (db::BlockSupply, db/shared_text.h)
//   owner: the supply, which belongs to one load. Touch the supply's state
//   and the blocks they map. Stop: ~BlockSupply raises the stop flag, wakes
//   and joins them. After: nothing.
//
// Database snapshot worker (db::SnapshotTask, db/app_database.h)
//   owner: the SnapshotTask, started by AppDatabase::start_snapshot on the
//   UI thread and held in the state's pending_snapshot; runs at a lower
//   priority. Touches its own
//   read-only connection to the database file, the ".partial" copy, the
//   rename to the final name and the folder's flush; writes its result,
//   then its done flag. Never the state or the state's connection; the
//   write hold is lifted on the UI thread. Stops: at its end, joined by
//   finish() from poll_snapshot; on lock or quit drop_snapshot runs before
//   the database closes: the stop flag interrupts the copy (SQLite's
//   progress handler), the partial copy is removed and the task joins it.
//   After: nothing; it is joined.
//
// Threads libraries start:
//   libcurl: a name-resolver thread per lookup of a request (the threaded
//   resolver), owned by the request's handle; it touches only the handle's
//   resolver data and may finish after the handle is gone, never touching
//   ours. Signals are off (CURLOPT_NOSIGNAL) since requests run on jobs.
//   GLib (through libsecret): its D-Bus worker thread, started by the first
//   credential-store call and kept until the process ends; it touches only
//   the D-Bus connection. Never stopped.
//   GL driver (Mesa): its rasteriser and shader-compiler threads, started
//   with the window's context and ended when the context is destroyed; they
//   touch only the driver's memory.
//   GLFW (X11) starts none; glfwPostEmptyEvent is the one GLFW call made off
//   the UI thread, and only through the loop waker (main/gui/loop_waker.h).
#pragma once
