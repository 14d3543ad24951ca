#pragma once
// Hands a harness the pointer to a private member, so that it can drive one step of a class by
// hand on its own thread instead of through the class's workers. Access is not checked in an
// explicit instantiation, and the friend function that the instantiation defines returns the
// pointer: for each member, a tag declares Get and one explicit instantiation defines it.
//
//   struct JobTag { using Type = void (Widget::*)(); friend Type Get(JobTag); };
//   template struct PrivateMember<JobTag, &Widget::Job>;
//   (widget.*Get(JobTag{}))();

namespace fuzzing {

template <class Tag, typename Tag::Type Member>
struct PrivateMember {
    friend typename Tag::Type Get(Tag) { return Member; }
};

}  // namespace fuzzing
