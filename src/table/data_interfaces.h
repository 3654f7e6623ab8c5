// Typed values: small interfaces that a typed field (typed_fields.h) or a restriction
// (data_restriction.h) combines. Each interface is a non-template "...Generic" class and a template
// over the value type; every combination goes through virtual bases, so a class that reaches an
// interface along two paths has it once.
//
//   DataHandlerGeneric                       the common virtual base of everything below
//   DataHandler<T>                           the common virtual base of the templates of one type
//   DataSource<T>       get(T&) -> bool      false: there is no valid value (the value is untouched)
//   ConstDataSource<T>  a source of one fixed value
//   DataSink<T>         set(const T&) -> int 0, or the negative code of a refusal already reported
//   DataValue<T>        source and sink
//   DataStore<T>        a value that can be blank: isBlank, setBlank, isValid (blank or readable)
//   DataRestriction<T>  isValid(const T&) -> bool; check(const T&) -> bool, which also reports the
//                       failure through restrictionSession() (nothing to report to: only false)
//   DataRestrictionBlankSettable<T>  a restriction with an allow-blank flag, true initially
//
// The value types are std::int32_t (a 32-bit signed integer, the type the stored files know as
// "long"), double and bool.
#pragma once

namespace Corvel {
class Session;
}

class DataHandlerGeneric {
 public:
  virtual ~DataHandlerGeneric() = default;

 protected:
  DataHandlerGeneric() = default;
  DataHandlerGeneric(const DataHandlerGeneric&) = default;
  DataHandlerGeneric& operator=(const DataHandlerGeneric&) = default;
};

template <class T>
class DataHandler : public virtual DataHandlerGeneric {
 public:
  using ValueType = T;
};

// --- sources and sinks ------------------------------------------------------------------------------

class DataSourceGeneric : public virtual DataHandlerGeneric {};

template <class T>
class DataSource : public virtual DataSourceGeneric, public virtual DataHandler<T> {
 public:
  virtual bool get(T& value) = 0;
};

template <class T>
class ConstDataSource : public virtual DataSource<T> {
 public:
  explicit ConstDataSource(const T& value) : value_(value) {}
  bool get(T& value) override {
    value = value_;
    return true;
  }

 private:
  T value_;
};

class DataSinkGeneric : public virtual DataHandlerGeneric {};

template <class T>
class DataSink : public virtual DataSinkGeneric, public virtual DataHandler<T> {
 public:
  [[nodiscard]] virtual int set(const T& value) = 0;
};

class DataValueGeneric : public virtual DataSourceGeneric, public virtual DataSinkGeneric {};

template <class T>
class DataValue : public virtual DataValueGeneric, public virtual DataSource<T>, public virtual DataSink<T> {};

// --- stores -----------------------------------------------------------------------------------------

class DataStoreGeneric : public virtual DataValueGeneric {
 public:
  virtual bool isBlank() = 0;
  [[nodiscard]] virtual int setBlank() = 0;  // 0, or the negative code of a refusal already reported
  virtual bool isValid() = 0;                 // blank, or holding a value that reads
};

template <class T>
class DataStore : public virtual DataStoreGeneric, public virtual DataValue<T> {};

// --- restrictions -----------------------------------------------------------------------------------

class DataRestrictionGeneric : public virtual DataHandlerGeneric {
 public:
  // Where check reports a failure; none by default.
  virtual Corvel::Session* restrictionSession() { return nullptr; }
};

template <class T>
class DataRestriction : public virtual DataRestrictionGeneric, public virtual DataHandler<T> {
 public:
  virtual bool isValid(const T& value) = 0;
  // isValid, reporting the failure (and answering false) when the value is refused.
  virtual bool check(const T& value) = 0;
};

class DataRestrictionBlankSettableGeneric : public virtual DataRestrictionGeneric {
 public:
  bool allowsBlank() const { return allowBlank_; }
  void setAllowBlank(bool allow) { allowBlank_ = allow; }

 private:
  bool allowBlank_ = true;
};

template <class T>
class DataRestrictionBlankSettable : public virtual DataRestrictionBlankSettableGeneric,
                                     public virtual DataRestriction<T> {};
