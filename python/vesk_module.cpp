// _vesk: the Python binding of libvesk, under the vesk package (vesk/__init__.py), which
// turns keywords into the command line's keyword string and statuses into vesk.Error.
// Every call that codes releases the GIL, so that other Python threads run meanwhile.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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

vesk::api::JobResult RunReleased(const std::string& parameters) {
  py::gil_scoped_release released;
  return vesk::api::RunJob(parameters);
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

class PyReader {
 public:
  StatusTuple Open(const std::string& path, const std::string& keywords) {
    py::gil_scoped_release released;
    return ToTuple(reader_.Open(path, keywords));
  }
  // The next member's description, or None at the end or on an error (status()).
  py::object NextMember() {
    vesk::api::Member m;
    bool found = false;
    {
      py::gil_scoped_release released;
      found = reader_.NextMember(m);
    }
    if (!found) return py::none();
    return MemberDict(m);
  }
  // Up to `count` records of the current member (fewer at its end; none at its end).
  py::list NextRecords(std::size_t count) {
    std::vector<std::string> records;
    {
      py::gil_scoped_release released;
      std::span<const std::uint8_t> record;
      while (records.size() < count && reader_.NextRecord(record)) {
        records.emplace_back(reinterpret_cast<const char*>(record.data()), record.size());
      }
    }
    py::list out;
    for (const std::string& r : records) out.append(py::bytes(r));
    return out;
  }
  StatusTuple Status() const { return ToTuple(reader_.status()); }
  StatusTuple Close() {
    py::gil_scoped_release released;
    return ToTuple(reader_.Close());
  }

 private:
  vesk::api::Reader reader_;
};

class PyWriter {
 public:
  StatusTuple Open(const std::string& path, const std::string& keywords) {
    py::gil_scoped_release released;
    return ToTuple(writer_.Open(path, keywords));
  }
  StatusTuple BeginMember(const std::string& name) {
    py::gil_scoped_release released;
    return ToTuple(writer_.BeginMember(name));
  }
  // Puts the records (bytes) in order; the first failure ends it.
  StatusTuple PutRecords(const std::vector<std::string>& records) {
    py::gil_scoped_release released;
    for (const std::string& r : records) {
      vesk::api::Status s = writer_.Put(std::string_view(r));
      if (!s.ok()) return ToTuple(s);
    }
    return ToTuple(vesk::api::Status());
  }
  StatusTuple Close() {
    py::gil_scoped_release released;
    return ToTuple(writer_.Close());
  }

 private:
  vesk::api::Writer writer_;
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
      .def("close", &PyWriter::Close);
}
