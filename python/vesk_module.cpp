// _vesk: the Python binding of libvesk, under the vesk package (vesk/__init__.py), which
// turns keywords into the command line's keyword string and statuses into vesk.Error.
//
// Every call into the library releases the GIL first, so that other Python threads run
// meanwhile, and so that a job on another thread, which takes the GIL for a moment to look
// for signals, never waits for a thread that waits for the library. The destructors of the
// reader and writer release it too.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vesk/vesk.hpp"

namespace py = pybind11;

namespace {

// (code, number, system_error, text): code 0 is success.
using StatusTuple = std::tuple<std::int32_t, std::uint32_t, bool, std::string>;

StatusTuple ToTuple(const vesk::api::Status& s) { return {s.code, s.number, s.system_error, s.text}; }

py::dict ResultDict(const vesk::api::JobResult& r) {
  py::dict d;
  d["status"] = ToTuple(r.status);
  d["records"] = r.records;
  d["plain_bytes"] = r.plain_bytes;
  d["compressed_bytes"] = r.compressed_bytes;
  return d;
}

// Whether the caller runs on the interpreter's main thread, the one that handles signals.
bool OnMainThread() {
  py::module_ threading = py::module_::import("threading");
  return threading.attr("get_ident")().equal(threading.attr("main_thread")().attr("ident"));
}

// Runs a job with the GIL released. On the main thread the job looks for signals about ten
// times a second (taking the GIL for that moment): a handler that raises (Ctrl-C's
// KeyboardInterrupt) ends the job, which removes the files it was writing, and the exception
// is raised here.
vesk::api::JobResult RunReleased(const std::string& parameters) {
  if (!OnMainThread()) {
    py::gil_scoped_release released;
    return vesk::api::RunJob(parameters);
  }
  std::optional<py::error_already_set> raised;
  const auto interrupted = [&raised] {
    py::gil_scoped_acquire held;
    if (PyErr_CheckSignals() == 0) return false;
    raised.emplace();  // takes the exception the handler raised
    return true;
  };
  vesk::api::JobResult result;
  {
    py::gil_scoped_release released;
    result = vesk::api::RunJob(parameters, interrupted);
  }
  if (raised) {
    raised->restore();
    throw py::error_already_set();
  }
  return result;
}

py::dict MemberDict(const vesk::api::Member& m) {
  py::dict d;
  d["name"] = m.name;
  d["organisation"] = m.organisation;
  d["record_format"] = m.record_format;
  d["record_size"] = m.record_size;
  d["block_size"] = m.block_size;
  d["attributes"] = py::bytes(reinterpret_cast<const char*>(m.attributes.data()), m.attributes.size());
  d["method"] = m.method;
  return d;
}

// Ends a reader or writer with the GIL released (its destructor closes it, which takes the
// library's lock).
template <class T>
void ReleaseAndDestroy(std::unique_ptr<T>& held) {
  if (!held) return;
  if (Py_IsInitialized() != 0 && PyGILState_Check() != 0) {
    py::gil_scoped_release released;
    held.reset();
  } else {
    held.reset();
  }
}

class PyReader {
 public:
  PyReader() : reader_(std::make_unique<vesk::api::Reader>()) {}
  ~PyReader() { ReleaseAndDestroy(reader_); }
  PyReader(const PyReader&) = delete;
  PyReader& operator=(const PyReader&) = delete;

  StatusTuple Open(const std::string& path, const std::string& keywords) {
    py::gil_scoped_release released;
    return ToTuple(reader_->Open(path, keywords));
  }
  // The next member's description, or None at the end or on an error (status()).
  py::object NextMember() {
    vesk::api::Member m;
    bool found = false;
    {
      py::gil_scoped_release released;
      found = reader_->NextMember(m);
    }
    if (!found) return py::none();
    return MemberDict(m);
  }
  // Up to `count` records of the current member (fewer at its end; none at its end), copied
  // out in one call, so that threads sharing the reader each get whole records of their own.
  py::list NextRecords(std::size_t count) {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> ends;
    {
      py::gil_scoped_release released;
      reader_->NextRecords(data, ends, count);
    }
    py::list out;
    std::size_t start = 0;
    for (std::size_t end : ends) {
      out.append(py::bytes(reinterpret_cast<const char*>(data.data()) + start, end - start));
      start = end;
    }
    return out;
  }
  StatusTuple Status() const {
    py::gil_scoped_release released;
    return ToTuple(reader_->status());
  }
  StatusTuple Close() {
    py::gil_scoped_release released;
    return ToTuple(reader_->Close());
  }

 private:
  std::unique_ptr<vesk::api::Reader> reader_;
};

class PyWriter {
 public:
  PyWriter() : writer_(std::make_unique<vesk::api::Writer>()) {}
  ~PyWriter() { ReleaseAndDestroy(writer_); }
  PyWriter(const PyWriter&) = delete;
  PyWriter& operator=(const PyWriter&) = delete;

  StatusTuple Open(const std::string& path, const std::string& keywords) {
    py::gil_scoped_release released;
    return ToTuple(writer_->Open(path, keywords));
  }
  StatusTuple BeginMember(const std::string& name) {
    py::gil_scoped_release released;
    return ToTuple(writer_->BeginMember(name));
  }
  // Puts the records (bytes) in order; the first failure ends it.
  StatusTuple PutRecords(const std::vector<std::string>& records) {
    py::gil_scoped_release released;
    for (const std::string& r : records) {
      vesk::api::Status s = writer_->Put(std::string_view(r));
      if (!s.ok()) return ToTuple(s);
    }
    return ToTuple(vesk::api::Status());
  }
  StatusTuple Close() {
    py::gil_scoped_release released;
    return ToTuple(writer_->Close());
  }
  // Gives the file up (nothing takes its name, the temporary file goes): the first failure
  // met, or success.
  StatusTuple Abandon() {
    py::gil_scoped_release released;
    return ToTuple(writer_->Abandon());
  }

 private:
  std::unique_ptr<vesk::api::Writer> writer_;
};

}  // namespace

PYBIND11_MODULE(_vesk, m) {
  m.doc() = "The engine of the vesk package (use vesk, not this module)";
  m.def(
      "run_job", [](const std::string& parameters) { return ResultDict(RunReleased(parameters)); },
      py::arg("parameters"), "Runs one job from the command line's parameter string");
  m.def("version", &vesk::api::Version);
  py::class_<PyReader>(m, "Reader")
      .def(py::init<>())
      .def("open", &PyReader::Open)
      .def("next_member", &PyReader::NextMember)
      .def("next_records", &PyReader::NextRecords, py::arg("count") = 1024)
      .def("status", &PyReader::Status)
      .def("close", &PyReader::Close);
  py::class_<PyWriter>(m, "Writer")
      .def(py::init<>())
      .def("open", &PyWriter::Open)
      .def("begin_member", &PyWriter::BeginMember)
      .def("put_records", &PyWriter::PutRecords)
      .def("close", &PyWriter::Close)
      .def("abandon", &PyWriter::Abandon);
}
