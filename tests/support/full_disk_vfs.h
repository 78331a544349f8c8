// A full disk for one kind of file, in this process: while a FullDiskVfs
// lives, SQLite's default file layer answers SQLITE_FULL to every write that
// would take a file whose name ends with `suffix` past `room` bytes; every
// other call goes to the file layer it stands in for.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>

namespace testing_support {

// Puts a layer over SQLite's default VFS by copying it, swapping in forwarding callbacks and
// registering the copy as the new default. Each file opened through it is a wrapper that holds the
// real file, and the wrapper's method table passes calls on; its write is the one that can refuse
// by itself. Connections keep pointers to this object and its files point back to it, so a test
// opens its database after constructing it and closes it before destruction.
class FullDiskVfs {
 public:
  FullDiskVfs(std::string suffix, sqlite3_int64 room) : suffix_(std::move(suffix)), room_(room) {
    real_ = sqlite3_vfs_find(nullptr);
    // The copy keeps limits such as the longest path name; the lines below replace what must
    // differ.
    vfs_ = *real_;
    // Version 2 ends at xCurrentTimeInt64, so SQLite doesn't look at the copied system-call
    // members of version 3.
    vfs_.iVersion = 2;
    // SQLite allocates this many bytes per file: the wrapper first, then the space the real VFS
    // asks for.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.zName = "qorv_full_disk";
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) { return real(v)->xDelete(real(v), name, sync); };
    vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
      return real(v)->xAccess(real(v), name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
      return real(v)->xFullPathname(real(v), name, n, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return real(v)->xDlOpen(real(v), name); };
    vfs_.xDlError = [](sqlite3_vfs* v, int n, char* out) { real(v)->xDlError(real(v), n, out); };
    vfs_.xDlSym = [](sqlite3_vfs* v, void* h, const char* sym) { return real(v)->xDlSym(real(v), h, sym); };
    vfs_.xDlClose = [](sqlite3_vfs* v, void* h) { real(v)->xDlClose(real(v), h); };
    vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) { return real(v)->xRandomness(real(v), n, out); };
    vfs_.xSleep = [](sqlite3_vfs* v, int us) { return real(v)->xSleep(real(v), us); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) { return real(v)->xCurrentTime(real(v), out); };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) { return real(v)->xGetLastError(real(v), n, out); };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
      return real(v)->xCurrentTimeInt64(real(v), out);
    };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDiskVfs() {
    // Registering a VFS that is already known just makes it the default again.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  FullDiskVfs(const FullDiskVfs&) = delete;
  FullDiskVfs& operator=(const FullDiskVfs&) = delete;

 private:
  // The file as SQLite holds it, with the real one right behind it.
  struct File {
    sqlite3_file base;
    const FullDiskVfs* owner;
    bool limited;
    // The real file starts right after this struct, in the extra bytes counted into szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  // Callbacks hand the real VFS itself on, not v, because pAppData in v points to this object.
  static sqlite3_vfs* real(sqlite3_vfs* v) { return static_cast<FullDiskVfs*>(v->pAppData)->real_; }

  static int open(sqlite3_vfs* v, const char* name, sqlite3_file* out, int flags, int* out_flags) {
    auto* self = static_cast<FullDiskVfs*>(v->pAppData);
    File* f = file(out);
    // SQLite calls xClose even after a failed open if pMethods is set, so it stays null until the
    // real open succeeds.
    f->base.pMethods = nullptr;
    f->owner = self;
    // Temporary files come with a null name and are never limited.
    f->limited = name != nullptr && std::string_view(name).ends_with(self->suffix_);
    const int rc = self->real_->xOpen(self->real_, name, f->real(), flags, out_flags);
    if (rc == SQLITE_OK) f->base.pMethods = methods();
    return rc;
  }

  static const sqlite3_io_methods* methods() {
    // Version 1 stops before the shared-memory and mapping methods, so the null slots are never
    // called; WAL then needs exclusive locking mode.
    static const sqlite3_io_methods forwarding = {
        1,
        [](sqlite3_file* f) {
          sqlite3_file* r = file(f)->real();
          return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
        },
        [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
          return file(f)->real()->pMethods->xRead(file(f)->real(), buf, n, at);
        },
        [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
          // Judges where the write ends, not how much was written: with room 8192, 4096 bytes at
          // 4096 pass, but at 8192 they would end at 12288 and are refused whole. Rewriting
          // earlier pages still works.
          if (file(f)->limited && at + n > file(f)->owner->room_) return SQLITE_FULL;
          return file(f)->real()->pMethods->xWrite(file(f)->real(), buf, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return file(f)->real()->pMethods->xTruncate(file(f)->real(), size); },
        [](sqlite3_file* f, int flags) { return file(f)->real()->pMethods->xSync(file(f)->real(), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) {
          return file(f)->real()->pMethods->xFileSize(file(f)->real(), size);
        },
        [](sqlite3_file* f, int lock) { return file(f)->real()->pMethods->xLock(file(f)->real(), lock); },
        [](sqlite3_file* f, int lock) { return file(f)->real()->pMethods->xUnlock(file(f)->real(), lock); },
        [](sqlite3_file* f, int* out) { return file(f)->real()->pMethods->xCheckReservedLock(file(f)->real(), out); },
        [](sqlite3_file* f, int op, void* arg) {
          return file(f)->real()->pMethods->xFileControl(file(f)->real(), op, arg);
        },
        [](sqlite3_file* f) { return file(f)->real()->pMethods->xSectorSize(file(f)->real()); },
        [](sqlite3_file* f) { return file(f)->real()->pMethods->xDeviceCharacteristics(file(f)->real()); },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &forwarding;
  }

  std::string suffix_;
  // Applies to each matching file separately, not to their sum.
  sqlite3_int64 room_;
  sqlite3_vfs* real_ = nullptr;
  // SQLite keeps this address while registered, so the object must not be copied or moved.
  sqlite3_vfs vfs_{};
};

}  // namespace testing_support
