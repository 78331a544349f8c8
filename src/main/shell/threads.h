// Every thread the program starts or lets a library start, in one list:
// who owns it, what it may touch, how it stops and what it may still reach
// once its owner has gone (the window closed, the state ended, exit()
// running). The headers named here hold each thread's own rules; a new
// thread gets its entry here first. This header declares nothing.
//
// Rules for all of them. The UI thread alone touches the application
// state, the database connection of the state, the toolkit context and the
// window. Other threads get copies or objects shared through shared_ptr,
// and give results back through a channel (main/shell/channel.h) or a
// result written before a done flag (release, read after acquire). What
// they share is immutable but for what is written through const member
// functions into mutable members, always behind an atomic: the saved
// plans' index (data_agent::ArchiveIndex, data_agent/archive_meta.h), whose
// rows the index job, a question's job and their task helpers read at once
// (each row claimed through an atomic counter, its dates written once by
// the claimer before the row's atomic state says read), and the stop and
// cancel flags (atomics; the snapshot's also interrupts SQLite,
// db::sql::StopSwitch). Nothing static with a destructor is shared with a
// thread that may outlive main().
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
//   UI thread and held in the state's pending_snapshot; runs at the idle
//   scheduling class (common::idle_this_thread), so frames come first.
//   Touches its own read-only connection to the database file, the
//   ".partial" copy (held by a flock while written), the rename to the
//   final name, the folder's flush and the pruning of older snapshots;
//   writes its result, then its done flag, then wakes the loop. Never the
//   state or the state's connection; the write hold is lifted on the UI
//   thread. Stops: at its end, joined by finish() from poll_snapshot; on
//   lock or quit drop_snapshot calls stop() (interrupt through the
//   connection's StopSwitch, hold lifted, no wait) and hands the task to
//   the step releaser below, on whose thread the destructor joins it once
//   the worker has removed its partial copy. After: nothing; it is joined.
//
// Change step threads (OffFrameStep, main/shell/off_frame.h)
//   owner: the OffFrameStep, held in the state's pending_snapshot while a
//   change's whole-file work runs after its snapshot (the clearing of the
//   migration's snapshot, the lists read again on a reader connection of
//   their own); idle scheduling class. Touch their work's own copies and
//   files, the step's result and done flag, then wake the loop. Stops: at
//   its end, joined by take() from poll_snapshot; on lock or quit its stop
//   flag is raised and the step goes to the releaser like the snapshot
//   worker. After: nothing; it is joined.
//
// Step releaser thread (StepReleaser, main/shell/off_frame.h)
//   owner: the application state (step_releaser). Started on the first
//   step dropped; destroys the dropped steps, each joining its own thread,
//   so no frame waits for them. Touches only its queue (under its mutex)
//   and the steps handed to it. Stops: ~StepReleaser, when the state ends,
//   has it destroy what is left and joins it. After: nothing; it is joined.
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
